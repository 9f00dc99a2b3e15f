object Form1: TForm1
  object GroupBox1: TGroupBox
    object GroupBox2: TGroupBox
      object Shape1: TShape
        Brush.Color = clRed
        Shape = stCircle
      end
    end
  end
  object Timer1: TTimer
    Interval = 100
  end
end
